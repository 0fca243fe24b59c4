/* A program that calls nothing in the library, as many in compiler test
 * suites do, whose result is its exit status: linked with the library the
 * documented ways, it still gets the report at exit. */
int main(void)
{
    return 42;
}
