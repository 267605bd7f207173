// A program that carries the Windows resources and nothing else, for the resource tests to read.
int main()
{
    return 0;
}
